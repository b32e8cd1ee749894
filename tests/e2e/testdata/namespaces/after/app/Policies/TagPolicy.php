<?php

namespace App\Policies;

class TagPolicy extends \App\Plivex\Modules\Tag\Policies\TagPolicyBase
{
}
