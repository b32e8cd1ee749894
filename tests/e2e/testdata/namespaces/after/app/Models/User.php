<?php

namespace App\Models;

use App\Modules\User\Models\UserBaseModel;

class User extends UserBaseModel
{
}
