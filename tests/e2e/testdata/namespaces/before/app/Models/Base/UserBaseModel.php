<?php

namespace App\Models\Base;

abstract class UserBaseModel
{
}
